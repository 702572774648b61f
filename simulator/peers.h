// Processes that meet: several runs of the harness in one folder, held until all are there.
#pragma once

// Waits until `peers` processes in this folder, this one included, have come here (each leaves
// a file), so that what their callers do next they do at the same moment. Gives up after 20 s,
// saying so on standard error.
void meetPeers(int peers);
