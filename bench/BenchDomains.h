#pragma once
// The benchmarks' one place of registrations: every benchmark links the
// whole program and registers its domains first thing in its main.
void RegisterProgramDomains();
