#pragma once
// The register export's input as its tests give it: the requisites of a
// sender and a recipient, the date mask and names of a fixed day, into a
// folder.
#include "xml_exchange/export/RegisterExport.h"

#include <QDate>

inline RegisterRequisites TestRegisterRequisites()
{
    RegisterRequisites r;
    r.documentDate = QDate(2026, 1, 1);
    r.documentDateDoc = QDate(2026, 3, 2);
    r.senderKod = "123";
    r.senderName = "ГБУ \"Центр\"";
    r.recipientKod = "987654321012";
    r.recipientName = "Росреестр";
    return r;
}

// The files are named after 2026-12-12.
inline RegisterExportInput TestRegisterExportInput(RegisterExportMode mode, const QString& folder)
{
    RegisterExportInput in;
    in.mode = mode;
    in.requisites = TestRegisterRequisites();
    in.dateMask = "ГГГГ-ММ-ДД";
    in.naming.folder = folder;
    in.naming.sender = "ГБУ \"Центр\"";
    in.naming.recipient = "987654321012";
    in.naming.date = QDate(2026, 12, 12);
    in.naming.guid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    return in;
}
