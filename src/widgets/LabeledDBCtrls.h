#pragma once

#include "DataBinding.h"
#include "LabelPlacement.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

enum class TEditCharCase
{
    ecNormal,
    ecUpperCase,
    ecLowerCase,
};

// A single-line edit bound to one field: it shows the field's value, and writes its text back to
// the field when the user has changed it, on leaving the edit and when the row is posted. An
// untouched edit never writes, so a stored value keeps its letters whatever the edit shows.
class TDBEdit : public QLineEdit, public BoundControl
{
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

    // The user's read-only setting; the edit is also read-only while its field cannot be changed.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }

    void SetCharCase(TEditCharCase charCase);
    TEditCharCase CharCase() const { return m_charCase; }

    void Reset() override;
    // Writes the text to the field if the user changed it.
    void UpdateRecord() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateReadOnly();

    bool m_readOnly = false;
    TEditCharCase m_charCase = TEditCharCase::ecNormal;
};

class TLabeledDBEdit;

// The caption of a labelled edit. It sizes itself to its text and lets the edit place it; the
// accelerator in its caption moves the focus to the edit.
class TDBBoundLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TDBBoundLabel(TLabeledDBEdit* owner);

    // Sets the caption and sizes the label to it.
    void setCaption(const QString& caption);
    void SetWidth(int width) { resize(width, height()); }
    void SetHeight(int height) { resize(width(), height); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<TLabeledDBEdit> m_owner;
};

// A data-bound edit with a caption label kept beside it, and focus colouring: light blue while it
// has the focus, the tooltip colour when its field must be filled while the row is being edited.
// Letters are entered as capitals unless the letter case is changed.
class TLabeledDBEdit : public TDBEdit
{
    Q_OBJECT
public:
    explicit TLabeledDBEdit(QWidget* parent = nullptr, const QString& name = QString());
    ~TLabeledDBEdit() override;

    TDBBoundLabel* DBEditLabel() const { return FEditLabel; }
    TDBLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TDBLabelPosition position);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int spacing);

    void SetupInternalLabel();
    void SetBounds(int left, int top, int width, int height);
    // Puts the label where the position and spacing say; nothing without a label.
    void placeLabel();

    void setVisible(bool visible) override;

    static QColor focusColor() { return QColor(166, 202, 240); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void adoptParent();
    bool fieldRequiredWhileEditing() const;

    QColor OriginalColor;
    QPointer<TDBBoundLabel> FEditLabel;
    TDBLabelPosition FLabelPosition = TDBLabelPosition::lpAbove;
    int FLabelSpacing = 3;
};

// An editable combo box bound to one field: the list offers values, any text may be typed and is
// taken in the letter case typed. It writes only when the user changed the text.
class TDBComboBox : public QComboBox, public BoundControl
{
    Q_OBJECT
public:
    explicit TDBComboBox(QWidget* parent = nullptr);

    void Reset() override;
    // Writes the text to the field if the user changed it to something else.
    void UpdateRecord() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_loading = false;
};

// Makes a password edit show every character as "*".
void showPasswordAsStars(QLineEdit* edit);
