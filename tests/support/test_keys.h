// Keys for the tests that drive the window on SDL's dummy driver.
#pragma once

// Queues `times` key-down events of key for PollCommand. False when SDL's
// queue refuses one.
bool PushKeyDown(int key, int times = 1);
