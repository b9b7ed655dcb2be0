package quorbrid;
class MessageTest extends BridgeTestBase {}
