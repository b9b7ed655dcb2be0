package quorbrid;
class TpcallTest extends BridgeTestBase {}
