// Builds a LandValuation document of a million parcels the way the register
// export fills it, writes it to a file through the streaming writer, and
// compares the write with a plain buffered write of the same bytes, flushed
// to disk as the writer flushes its file before it replaces the old one.
//
// Prints: parcels, build_ms, serialise_ms (into a sink that drops the bytes),
// write_ms, bytes, baseline_ms, ratio,
// rss_per_parcel_bytes (growth of the resident set while building, divided by
// the parcels), peak_rss_mb.
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "BenchDomains.h"
#include "xml_bindings/STD_Cadastral_Cost2.h"

namespace {

long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

QString Number(long long value, const char* suffix = "")
{
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return QString::fromLatin1(buf, end - buf) + QLatin1String(suffix);
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    const int parcels = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int perDistrict = 1000;
    QTemporaryDir dir;
    const long rssBefore = StatusKb("VmRSS");

    auto t0 = std::chrono::steady_clock::now();
    IXMLLandValuation root = NewLandValuation();
    IXMLLandValuation_eDocument doc = root->Get_eDocument();
    doc->Set_CodeType("014");
    doc->Set_Date("2026-12-12");
    doc->Set_Version("02");
    doc->Get_Sender()->Set_Name(QStringLiteral("Исполнитель работ по определению кадастровой стоимости"));
    doc->Get_Sender()->Set_Date_Upload("2026-12-12");
    IXMLLandValuation_Package_Federal federal = root->Get_Package()->Get_Federal();
    federal->Set_CadastralNumber("00");
    IXMLtCadastral_Region region = federal->Get_Cadastral_Regions()->Add();
    region->Set_CadastralNumber("01");
    IXMLParcels list;
    for (int i = 0; i < parcels; ++i) {
        if (i % perDistrict == 0) {
            IXMLtCadastr_District district = region->Get_Cadastral_Districts()->Add();
            district->Set_CadastralNumber("01:" + Number(i / perDistrict + 1));
            list = district->Get_Parcels();
        }
        IXMLNode parcel = list->Add();
        parcel->SetAttribute("CadastralNumber", "01:" + Number(i / perDistrict + 1) + ":0101001:" + Number(i));
        IXMLNode payments = parcel->ChildNodes("Ground_Payments");
        IXMLNode specific = payments->ChildNodes("Specific_CadastralCost");
        specific->SetAttribute("Value", Number(100 + i % 977, ".25"));
        specific->SetAttribute("Unit", "1002");
        IXMLNode cost = payments->ChildNodes("CadastralCost");
        cost->SetAttribute("Value", Number(150000 + i, ".00"));
        cost->SetAttribute("Unit", "383");
    }
    list = IXMLParcels();
    const double buildMs = Ms(t0);
    const long rssBuilt = StatusKb("VmRSS");

    // Serialising alone, into a sink that drops the bytes.
    struct NullSink : XMLSink {
        std::size_t bytes = 0;
        void Write(const char*, std::size_t size) override { bytes += size; }
    } null;
    t0 = std::chrono::steady_clock::now();
    root->WriteXML(null);
    const double serialiseMs = Ms(t0);

    // The writer and the plain write of the same bytes, alternated; the best
    // of three runs each, so that the page cache treats both alike.
    const QString path = dir.filePath("landvaluation.xml");
    const std::string basePath = dir.filePath("baseline.xml").toStdString();
    std::string prepared;
    double writeMs = 1e300, baselineMs = 1e300;
    long peakKb = 0;
    for (int run = 0; run < 3; ++run) {
        QFile::remove(path);
        t0 = std::chrono::steady_clock::now();
        root->SaveXML(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
        writeMs = std::min(writeMs, Ms(t0));
        if (run == 0) {
            peakKb = StatusKb("VmHWM"); // before the prepared copy below
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                return 1;
            prepared = in.readAll().toStdString();
        }
        std::remove(basePath.c_str());
        t0 = std::chrono::steady_clock::now();
        std::FILE* f = std::fopen(basePath.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(prepared.data(), 1, prepared.size(), f);
        // On disk before it counts, as the program's writer makes its file.
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
        baselineMs = std::min(baselineMs, Ms(t0));
    }

    std::printf("parcels=%d\n", parcels);
    std::printf("build_ms=%.1f\n", buildMs);
    std::printf("serialise_ms=%.1f\n", serialiseMs);
    std::printf("write_ms=%.1f\n", writeMs);
    std::printf("bytes=%zu\n", prepared.size());
    std::printf("baseline_ms=%.1f\n", baselineMs);
    std::printf("ratio=%.2f\n", writeMs / baselineMs);
    std::printf("rss_per_parcel_bytes=%.0f\n", double(rssBuilt - rssBefore) * 1024.0 / parcels);
    std::printf("peak_rss_mb=%.1f\n", peakKb / 1024.0);
    return 0;
}
