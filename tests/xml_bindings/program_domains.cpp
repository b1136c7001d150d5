// This test program links no domain.
void RegisterProgramDomains()
{ }
