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

// Gives every other parcel of the project (the odd IDs) the cadastral number
// of one capital construction object in InnerCadastralNos (every third typed
// without its leading zeros; every tenth with a second number the objects'
// file lacks) and writes the objects' file: an SQLite file with table
// Buildings of `buildings` objects, those of parcels 1, 3, 5, ... in order.
// The objects' file is replaced.
void GenerateOksObjects(const QString& projectPath, const QString& oksPath, int buildings);

// Peak resident memory of the process so far, megabytes.
double PeakRssMb();

// Prints each error (once) as an error= line; the exit status of the run:
// non-zero when there is one.
int ReportErrors(QStringList errors);

} // namespace bench
