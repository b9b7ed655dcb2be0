package quorbrid;
class FileTest extends BridgeTestBase {}
