/*
 * Creates an address frame for a table page and connects the two through a set of callbacks, with
 * a change in the frame reported to the page as a chosen area.
 */
#include "shell/kladr/TablePageKLADR.h"

#include "grid/TablePage.h"
#include "shell/kladr/frameKLADR.h"

#include <QPointer>

TfrmKLADR* AttachKLADRFrame(TTablePage& page, TfrmTreeKLADR* tree)
{
    auto* frame = new TfrmKLADR(&page, tree);
    // The callbacks may outlive the frame; they then return empty strings and ignore a new code.
    const QPointer<TfrmKLADR> guard(frame);
    TTablePage::AreaFrame area;
    area.widget = frame;
    area.code = [guard] { return guard ? guard->GetKLADR() : QString(); };
    area.addressText = [guard] { return guard ? guard->GetAddressText() : QString(); };
    area.likePattern = [guard] { return guard ? guard->GetLikePattern() : QString(); };
    area.setCode = [guard](const QString& code) {
        if (guard)
            guard->SetKLADR(code);
    };
    page.SetAreaFrame(area);
    QObject::connect(frame, &TfrmKLADR::OnKLADRChange, &page, [&page] { page.AreaChosen(); });
    return frame;
}
