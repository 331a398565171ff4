// The process heap's set-up for reading large vaults: the tens of MiB that a vault of 10,000
// entries takes in memory cost a page fault every 4 KiB when they are first touched, on
// virtual machines a large part of opening it. Backed by huge pages, they cost one every 2 MiB.
#pragma once

namespace app {

// Call first in main, before any other thread starts: every thread then allocates from the
// main heap, whose next 32 MiB are advised for huge pages.
void prepare_heap();

}  // namespace app
