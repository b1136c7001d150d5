#pragma once
// Runs of the program's jobs on a fixture project, as the tests over every
// kind of job make them: what each said when it failed, empty when it did
// its work.
#include "ProjectFixture.h"
#include "WorkbookFixtures.h"

#include "excel_import/ImportWorker.h"
#include "grid/GroupModify.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "platform/Feedback.h"
#include "shell/data/DataSet.h"
#include "xml_exchange/ParcelListLoad.h"

// The group modification of the kind-3 parcels' area to 7.
inline QString RunGroupModification(Feedback* feedback = nullptr)
{
    DataSet ds(QStringLiteral("adsGroupParcels"));
    ds.setConnection(Tdm::connectionName());
    ds.setSql(QStringLiteral("SELECT Parcels.* FROM Parcels WHERE CalcNo = 3 ORDER BY ID"));
    ds.setKeyField(QStringLiteral("ID"));
    ds.setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
    ds.open();
    const GroupModifyResult r = GroupModify().run(ds, TypedModifyValue("Area", "7"), feedback);
    return r.status == GroupModifyResult::Done ? QString() : r.message;
}

// The load of a small register list of two areas.
inline QString RunParcelListLoad(ProjectFixture& p, Feedback& feedback)
{
    ParcelListLoadInput in;
    in.projectPath = p.path;
    in.filePath = QStringLiteral(NUVA_SOURCE_DIR "/tests/xml_exchange/data/list_v04.xml");
    in.kladrCodes = {QStringLiteral("6600200000000"), QStringLiteral("6600000400000")};
    in.isAdmin = true;
    const ParcelListLoadResult r = LoadParcelList(in, feedback);
    return r.ok ? QString() : r.error;
}

// The import of a workbook of one parcel (01:01:0000003:1, 5 m2).
inline QString RunWorkbookImport(ProjectFixture& p, Feedback& feedback)
{
    const QString workbook = p.dir.filePath(QStringLiteral("parcels.xlsx"));
    WriteSheetXlsx(workbook, {{QStringLiteral("КН"), QStringLiteral("Площадь"), QStringLiteral("КЛАДР")},
                              {QStringLiteral("01:01:0000003:1"), 5, QStringLiteral("0100000000000")}});
    ImportRequest request;
    request.kind = 1;
    request.workbookPath = workbook;
    request.relations = {{1, QStringLiteral("CadastralNo2")}, {2, QStringLiteral("Area")}, {3, QStringLiteral("KLADR")}};
    const JobResult job = MakeImportJob(p.path, p.session(), request)->Run(feedback);
    if (!job.Holds<ImportResult>())
        return job.error;
    const ImportResult r = job.Value<ImportResult>();
    return r.succeeded() ? QString() : r.error + r.refusal;
}

// The kind-5 valuation of every kind-5 parcel.
inline QString RunKind5Valuation(ProjectFixture& p, Feedback& feedback)
{
    Kind5ValuationJob job(p.session(),
                          "SELECT Parcels.ID AS ParcelID, CadastralNo2, BorderPerimetrs, BorderSCCosts "
                          "FROM Type5 JOIN Parcels ON Parcels.ID = Type5.ParcelID",
                          std::map<QString, QVariant>{});
    return job.Run(feedback).error;
}
