// Generates the benchmark project of a region's size (1,000,000 parcels) into
// the cache under the build folder. "--force" writes it again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "BenchDomains.h"
#include "ProjectGenerator.h"

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    bench::ProjectSpec spec;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0)
            force = true;
        else
            spec.parcels = std::atoi(argv[i]);
    }
    QElapsedTimer t;
    t.start();
    QString path;
    if (force) {
        path = bench::GeneratedProject(spec); // the name of the cache file
        bench::GenerateProject(path, spec);
    } else {
        path = bench::GeneratedProject(spec);
    }
    std::printf("generate_ms=%lld\n", static_cast<long long>(t.elapsed()));
    std::printf("parcels=%d\n", spec.parcels);
    std::printf("file_mb=%.1f\n", double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    std::printf("path=%s\n", path.toUtf8().constData());
    return 0;
}
