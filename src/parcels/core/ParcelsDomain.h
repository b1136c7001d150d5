#pragma once
// The registration of the parcels: its part of the data module and the rows of
// its pages (shell/app/Domains.h). Every program that links this core calls
// it once, in its one place of registrations.
void RegisterParcels();
