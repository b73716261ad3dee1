#pragma once

// The first part of the panel's shutdown: every worker thread is asked to stop, kind by kind
// (the key threads of the silo-open, bin-open, bin-flush and universal buttons, column by
// column and row by row; the LED threads; the focus supervisor; the read-out threads), and each
// request is logged as NAME.Terminate:
//
//    TestSiloKeys[3,5].Terminate        TestLED[7].Terminate        PanelFocus.Terminate
//
// A worker that has not finished at once is followed by " # Not Terminated" (key threads) or
// " #Not Terminated" (the others) and keeps its entry in its grid or array; one that has is
// cleared from it. "Keys Terminated ", "LED Terminated " and "PanelFocus Terminated " close
// their groups with "1" while every worker asked so far had finished at once, "0" from the
// first that had not on. Read-out threads are only asked to stop: each says itself when it
// ends. Nobody waits here: the caller joins the workers afterwards.
//
// Runs in the GUI thread, during the main form's destruction.

namespace vokrin_u {

void TerminateWorkers();

}  // namespace vokrin_u
