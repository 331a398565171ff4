// The process heap's set-up for reading large vaults: one heap for every thread, grown in large
// steps. It asks for no huge pages: on this kind of machine a fresh huge page costs from nothing
// to many times its small pages, from run to run, and a large vault's open time swung threefold
// with them (bench/README.md).
#pragma once

namespace app {

// Call first in main, before any other thread starts.
void prepare_heap();

}  // namespace app
