/*
 * Watches the soil pages through an event filter and reports empty tables at the first page shown
 * after a project is opened. One Notice object per data module holds the shared "already said"
 * flag, which a change of the module's caption resets.
 */
#include "soil_valuation/refdata/EmptyTablesNotice.h"

#include "shell/Functions.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/refdata/EmptyTables.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// One per data module: whether the open project was spoken of.
class Notice : public QObject {
public:
    // The module is the parent, so it owns the object and deletes it.
    explicit Notice(Tdm& module) : QObject(&module), module_(module)
    {
        setObjectName(QString::fromLatin1(kName));
        // Every open of a project announces its caption.
        connect(&module, &Tdm::captionChanged, this, [this] { said_ = false; });
    }

    // Finds the module's notice by object name among its direct children, or creates it on first
    // use.
    static Notice& of(Tdm& module)
    {
        if (QObject* notice = module.findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
            return *static_cast<Notice*>(notice);
        return *new Notice(module);
    }

    void watch(QWidget* page) { page->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !said_ && module_.isConnected()) {
            // Set before the delayed call, so a second page shown in the meantime does not queue
            // another message.
            said_ = true;
            // After the page is on the screen.
            QTimer::singleShot(0, watched, [this] {
                // The project may have been closed between the show event and this call.
                if (!module_.isConnected())
                    return;
                const QString text = EmptySoilTablesNotice(EmptySoilTables(module_.database()));
                if (!text.isEmpty())
                    ShowMessageBox(text, MSG_INFO);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr char kName[] = "EmptySoilTablesNotice";
    Tdm& module_;
    bool said_ = false;
};

} // namespace

void AttachEmptyTablesNotice(Tdm& module, QWidget* page)
{
    if (page)
        Notice::of(module).watch(page);
}
