package quorbrid;
class SessionTest extends BridgeTestBase {}
