/*
 * Implements the data-bound edit and combo box, the labelled edit with its sibling caption, and
 * the star password helper. Both bound controls share one cycle: Reset() loads the field and
 * clears m_modified, and user edits set it. UpdateRecord() writes only while m_modified is set; it
 * is reached on focus-out through updateRecordReported() or when the row is posted. TLabeledDBEdit
 * keeps its TDBBoundLabel under its own parent and re-places it through labelPlacement() after
 * each move, resize, show, label resize, direction change or reparent.
 */
#include "LabeledDBCtrls.h"

#include "app/data/Query.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QValidator>

// ---- TDBEdit -------------------------------------------------------------------------------

namespace {

// Turns letters into the edit's letter case as they enter it, typed or pasted, keeping the caret.
class CharCaseValidator : public QValidator
{
public:
    CharCaseValidator(TEditCharCase charCase, QObject* parent) : QValidator(parent), m_case(charCase) {}

    // Every input is accepted; the validator only rewrites letters and leaves the cursor position
    // as passed.
    State validate(QString& input, int&) const override
    {
        if (m_case == TEditCharCase::ecUpperCase)
            input = input.toUpper();
        else if (m_case == TEditCharCase::ecLowerCase)
            input = input.toLower();
        return Acceptable;
    }

private:
    TEditCharCase m_case;
};

// Only string kinds take a length limit from Size(); Reset() gives every other kind the unlimited
// length.
bool isTextField(const Field& field)
{
    return field.Kind() == FieldKind::String || field.Kind() == FieldKind::FixedString;
}

constexpr int unlimitedLength = 32767; // QLineEdit's own default

} // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), BoundControl(this)
{
    // Opening, closing or changing the dataset's state can make the field writable or not, so
    // read-only is recomputed.
    connect(m_link, &FieldLink::stateChanged, this, &TDBEdit::updateReadOnly);
    // textEdited fires only for the user's typing, not for setText() in Reset(), so loading never
    // marks the edit modified.
    connect(this, &QLineEdit::textEdited, this, [this] { m_modified = true; });
    updateReadOnly();
}

void TDBEdit::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateReadOnly();
}

void TDBEdit::updateReadOnly()
{
    // Read-only when the user asked for it or canModify() refuses, as with a closed dataset or an
    // empty one that is not inserting.
    QLineEdit::setReadOnly(m_readOnly || !m_link->canModify());
}

void TDBEdit::SetCharCase(TEditCharCase charCase)
{
    if (m_charCase == charCase)
        return;
    m_charCase = charCase;
    // The previous validator is deleted before a new one is set, so switching case again and again
    // does not pile validators up under the edit.
    delete validator();
    if (charCase != TEditCharCase::ecNormal)
        setValidator(new CharCaseValidator(charCase, this));
    else
        setValidator(nullptr);
}

void TDBEdit::Reset()
{
    const Field* f = field();
    // A String field of Size 40 limits typing to 40 characters; a non-text field, or a Size of 0,
    // gets 32767.
    setMaxLength(f && isTextField(*f) && f->Size() > 0 ? f->Size() : unlimitedLength);
    setText(f ? f->AsString() : QString());
    // Cleared after setText so the loaded value never counts as the user's change.
    m_modified = false;
    updateReadOnly();
}

void TDBEdit::UpdateRecord()
{
    // Nothing is written unless the user changed the text and the edit is writable at this moment.
    if (!m_modified || isReadOnly())
        return;
    m_link->write(text());
    m_modified = false;
}

void TDBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Runs after the base handler, so the write happens once the focus has left.
    updateRecordReported();
}

// ---- TDBBoundLabel -------------------------------------------------------------------------

TDBBoundLabel::TDBBoundLabel(TLabeledDBEdit* owner)
    : QLabel(owner ? owner->parentWidget() : nullptr), m_owner(owner)
{
    // Plain text keeps a caption from being read as markup; the caption starts as the edit's
    // object name.
    setObjectName(QStringLiteral("SubLabel"));
    setTextFormat(Qt::PlainText);
    if (owner) {
        setBuddy(owner);
        setCaption(owner->objectName());
    }
}

void TDBBoundLabel::setCaption(const QString& caption)
{
    setText(caption);
    // The resize that adjustSize causes reaches resizeEvent, which re-places the label.
    adjustSize();
}

void TDBBoundLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // A new size changes the position; above a right-aligned edit, for example, the left edge
    // moves with the width.
    if (m_owner)
        m_owner->placeLabel();
}

void TDBBoundLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A font change alters the text's size, so the label resizes and, through resizeEvent, is
    // re-placed.
    if (event->type() == QEvent::FontChange)
        adjustSize();
}

// ---- TLabeledDBEdit ------------------------------------------------------------------------

TLabeledDBEdit::TLabeledDBEdit(QWidget* parent, const QString& name) : TDBEdit(parent)
{
    if (!name.isEmpty())
        setObjectName(name);
    // Upper case by default; a caller can set another case after construction.
    SetCharCase(TEditCharCase::ecUpperCase);
    OriginalColor = palette().color(QPalette::Base);
    SetupInternalLabel();
}

TLabeledDBEdit::~TLabeledDBEdit()
{
    delete FEditLabel.data(); // the edit owns its label, though the label is the edit's sibling
}

void TLabeledDBEdit::SetupInternalLabel()
{
    // A second call keeps the existing label.
    if (FEditLabel)
        return;
    FEditLabel = new TDBBoundLabel(this);
    // A parentless label is left unshown; adoptParent shows it once the edit has a parent.
    if (parentWidget())
        FEditLabel->setVisible(!isHidden());
    placeLabel();
}

void TLabeledDBEdit::SetLabelPosition(TDBLabelPosition position)
{
    FLabelPosition = position;
    placeLabel();
}

void TLabeledDBEdit::SetLabelSpacing(int spacing)
{
    FLabelSpacing = spacing;
    placeLabel();
}

void TLabeledDBEdit::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
    placeLabel();
}

void TLabeledDBEdit::placeLabel()
{
    if (!FEditLabel)
        return;
    // The edit's geometry is in its parent's coordinates, which the label shares as a sibling.
    const QPoint at = labelPlacement(geometry(), FEditLabel->size(), FLabelPosition, FLabelSpacing,
                                     alignment(), layoutDirection() == Qt::RightToLeft);
    FEditLabel->move(at);
}

void TLabeledDBEdit::adoptParent()
{
    if (!FEditLabel)
        return;
    QWidget* parent = parentWidget();
    // setParent hides a widget, so after a real change the label is shown again under a non-null
    // parent.
    if (FEditLabel->parentWidget() != parent) {
        FEditLabel->setParent(parent);
        if (parent)
            FEditLabel->setVisible(true);
    }
    placeLabel();
}

void TLabeledDBEdit::setVisible(bool visible)
{
    TDBEdit::setVisible(visible);
    // A parentless label is never shown, since showing it would make it a window of its own.
    if (FEditLabel && FEditLabel->parentWidget())
        FEditLabel->setVisible(visible);
}

bool TLabeledDBEdit::fieldRequiredWhileEditing() const
{
    const Field* f = field();
    if (!f || !f->Required())
        return false;
    // Required fields are marked only in Edit or Insert; in Browse, the normal focus colour is
    // used.
    const Query::State state = f->DataSet()->state();
    return state == Query::State::Edit || state == Query::State::Insert;
}

void TLabeledDBEdit::focusInEvent(QFocusEvent* event)
{
    QPalette p = palette();
    // Re-read on each focus-in so that focus-out restores a Base colour set while the edit was
    // unfocused.
    OriginalColor = p.color(QPalette::Base);
    p.setColor(QPalette::Base, fieldRequiredWhileEditing()
                                   ? QApplication::palette().color(QPalette::ToolTipBase)
                                   : focusColor());
    setPalette(p);
    TDBEdit::focusInEvent(event);
    // The caret at the start, the whole text selected.
    setSelection(int(text().size()), -int(text().size()));
}

void TLabeledDBEdit::focusOutEvent(QFocusEvent* event)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, OriginalColor);
    setPalette(p);
    // The colour is restored before the base handler writes the change.
    TDBEdit::focusOutEvent(event);
}

void TLabeledDBEdit::moveEvent(QMoveEvent* event)
{
    TDBEdit::moveEvent(event);
    placeLabel();
}

void TLabeledDBEdit::resizeEvent(QResizeEvent* event)
{
    TDBEdit::resizeEvent(event);
    placeLabel();
}

void TLabeledDBEdit::showEvent(QShowEvent* event)
{
    TDBEdit::showEvent(event);
    placeLabel();
}

void TLabeledDBEdit::changeEvent(QEvent* event)
{
    TDBEdit::changeEvent(event);
    if (!FEditLabel)
        return;
    switch (event->type()) {
    case QEvent::EnabledChange:
        FEditLabel->setEnabled(isEnabled());
        break;
    case QEvent::LayoutDirectionChange:
        FEditLabel->setLayoutDirection(layoutDirection());
        placeLabel();
        break;
    default:
        break;
    }
}

bool TLabeledDBEdit::event(QEvent* event)
{
    const bool result = TDBEdit::event(event);
    // ParentChange arrives after the edit has been reparented, so the label follows it to the new
    // parent.
    if (event->type() == QEvent::ParentChange)
        adoptParent();
    return result;
}

// ---- TDBComboBox ---------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), BoundControl(this)
{
    setEditable(true);
    // NoInsert keeps typed values out of the list, so the offered entries stay as given.
    setInsertPolicy(QComboBox::NoInsert);
    // A typed text matches a list entry only letter for letter, so "off" stays "off".
    if (QCompleter* c = completer())
        c->setCaseSensitivity(Qt::CaseSensitive);
    // Typing marks a change; so does choosing another entry, except while Reset() is loading the
    // value.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_modified = true; });
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        if (!m_loading)
            m_modified = true;
    });
}

void TDBComboBox::Reset()
{
    m_loading = true;
    const Field* f = field();
    const QString value = f ? f->AsString() : QString();
    // Matches exactly and case-sensitively: a value "Off" does not select an entry "off", the
    // index is -1 and no entry is current.
    const int index = findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    setCurrentIndex(index);
    // Set after the index so the field's exact text shows even when no entry matched.
    setEditText(value);
    m_loading = false;
    m_modified = false;
}

void TDBComboBox::UpdateRecord()
{
    if (!m_modified)
        return;
    const Field* f = field();
    // Text equal to the stored value is not written, for example when the user picks the entry the
    // field already holds.
    if (f && currentText() != f->AsString())
        m_link->write(currentText());
    m_modified = false;
}

void TDBComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // The drop-down list taking the focus is no leaving.
    if (view() && view()->isVisible())
        return;
    updateRecordReported();
}

// ---- password edits ------------------------------------------------------------------------

namespace {

class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void showPasswordAsStars(QLineEdit* edit)
{
    // One style object serves every password edit. It is parented to the application so it lives
    // until exit, and the QPointer rebuilds it if it is deleted.
    static QPointer<QStyle> style;
    if (!style) {
        style = new StarPasswordStyle;
        style->setParent(qApp);
    }
    // setStyle does not take ownership, so the shared style outlives each edit.
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}
