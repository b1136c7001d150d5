#pragma once
// The address picker that list pages carry in their tool bar: a read-only
// field with the address text and a "..." button that drops the address tree
// down. A page filters its rows by the chosen code: it listens to
// OnKLADRChange (code, address text and the LIKE pattern of the code's area;
// all empty when the choice is cleared) and requeries.
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>

class TfrmTreeKLADR;

// The "..." button: stays pressed while the tree is open; only the frame
// changes its state.
class KladrDropButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void nextCheckState() override { }
};

class TfrmKLADR : public QFrame {
    Q_OBJECT
public:
    // tree: the drop-down tree (none when null: no address is shown or picked).
    explicit TfrmKLADR(QWidget* parent = nullptr, TfrmTreeKLADR* tree = nullptr);

    QString GetKLADR() const { return KLADRCode; }
    // Stores the code and shows its address text; tells nobody.
    void SetKLADR(const QString& code);
    QString GetAddressText() const { return edAddress->text(); }
    // The LIKE pattern of the chosen code's area ("" when nothing is chosen).
    QString GetLikePattern() const;

    // Drops the tree down below the address field (pressing "...").
    void sbViewTreeMouseDown();
    // A pick in the tree while this frame owns the drop-down.
    void AddressSelected(const QString& code, const QString& address);

    QLineEdit* edAddress = nullptr;
    KladrDropButton* sbViewTree = nullptr;

signals:
    void OnKLADRChange(TfrmKLADR* sender, const QString& code, const QString& address, const QString& likePattern);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmTreeKLADR* tree() const;

    TfrmTreeKLADR* tree_;
    QString KLADRCode;
};
