#pragma once

namespace tbr::test {

// Counts calls of the global operator new (every ordinary form) between Start and Stop,
// on every thread. A program that links the allocation counter replaces operator new and
// every ordinary operator delete for itself only, so no sanitizer's own pairs with them.
void StartCountingAllocations();
// Ends the count and returns how many allocations it saw.
long StopCountingAllocations();

}  // namespace tbr::test
