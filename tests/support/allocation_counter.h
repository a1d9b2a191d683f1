#pragma once

namespace tbr::test {

// Counts calls of the global operator new (every form) between Start and Stop, on every
// thread. A program that links the allocation counter replaces operator new for itself
// only.
void StartCountingAllocations();
// Ends the count and returns how many allocations it saw.
long StopCountingAllocations();

}  // namespace tbr::test
