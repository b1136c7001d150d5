#pragma once
// The program's one place of registrations: the domains it links (the soil
// valuation, the parcels, the market model), before any module or page is
// made (shell/app/Domains.h). The program's tests call it too.
void RegisterProgramDomains();
