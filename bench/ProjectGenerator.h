#pragma once
// A realistic project for the benchmarks: parcels over the districts of the
// default classifier data, with areas, kinds 1 to 7 and their kind rows,
// segments and land-use units. Written once into a cache file under the build
// folder and reused by every benchmark that asks for the same size.
#include <QString>
#include <QStringList>

namespace bench {

struct ProjectSpec {
    int parcels = 1000000;
    unsigned seed = 1;
};

// The cached project of that size (generated when missing); e.g.
// build/bench-data/project-1m.nuva.
QString GeneratedProject(const ProjectSpec& spec = ProjectSpec());

// Writes a new project file from the template (replacing the file).
void GenerateProject(const QString& path, const ProjectSpec& spec);

// Peak resident memory of the process so far, megabytes.
double PeakRssMb();

// Prints each error (once) as an error= line; the exit status of the run:
// non-zero when there is one.
int ReportErrors(QStringList errors);

} // namespace bench
