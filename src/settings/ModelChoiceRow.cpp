/*
 * Builds one clickable model row: a radio mark, a title line with an optional download arrow and
 * note, a detail label that the loading view replaces while a download runs, and an optional
 * remove button. The setters only change texts, colours and which parts are shown. The getters
 * read each part's own hidden flag, so they report what the row would show even before the row
 * itself is on screen. Mouse, keyboard and code all reach `onChoose` through `click()`, which does
 * nothing while the row is marked disabled.
 */
#include "settings/ModelChoiceRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/ModelLoadingInlineView.h"
#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"

namespace vandrel {

namespace {

// Plain text, so a model name is never read as rich-text markup.
QLabel* plainLabel(QWidget* parent, double points) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(monoFont(points));
    return label;
}

void setForeground(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

ModelChoiceRow::ModelChoiceRow(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    m_mark = new QLabel(this);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = plainLabel(this, 13);
    titleRow->addWidget(m_title);
    m_downloadHint = new QLabel(this);
    m_downloadHint->setPixmap(symbol(QStringLiteral("arrow.down.circle"), 11, secondaryColor(palette())));
    titleRow->addWidget(m_downloadHint);
    m_note = plainLabel(this, 11);
    setForeground(m_note, tertiaryColor(palette()));
    titleRow->addWidget(m_note);
    titleRow->addStretch(1);
    stack->addLayout(titleRow);
    m_detail = plainLabel(this, 11);
    m_detail->setWordWrap(true);
    setForeground(m_detail, secondaryColor(palette()));
    stack->addWidget(m_detail);
    m_loading = new ModelLoadingInlineView(this);
    stack->addWidget(m_loading);
    layout->addLayout(stack, 1);

    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(QIcon(symbol(QStringLiteral("minus.circle"), 15, secondaryColor(palette()))));
    m_remove->setIconSize(QSize(15, 15));
    m_remove->setFixedSize(15 + 12, 15 + 12);  // 6 points around the symbol, all of it clickable
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (onRemove) onRemove();
    });
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);

    // The optional parts start hidden until their setters show them. `setSelected` gives the mark
    // its pixmap from the start.
    m_downloadHint->hide();
    m_note->hide();
    m_loading->hide();
    m_remove->hide();
    setSelected(false, false);
}

// Colour choice: selected with `accentMark` takes the palette's Highlight, selected without it
// takes brand indigo, and unselected takes the secondary colour with the empty circle.
void ModelChoiceRow::setSelected(bool selected, bool accentMark) {
    m_selected = selected;
    const QColor colour =
        selected ? (accentMark ? palette().color(QPalette::Highlight) : brandIndigoColor()) : secondaryColor(palette());
    m_mark->setPixmap(
        symbol(selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 16, colour));
}

// Only a flag and a look: the row widget itself stays enabled, so it keeps its Tab stop. `click()`
// is what refuses the choice.
void ModelChoiceRow::setRowDisabled(bool disabled) {
    m_disabled = disabled;
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // The remove button sits inside the row and goes with it.
    m_remove->setEnabled(!disabled);
    updatePalette();
}

// Only the title changes colour. The note and detail keep the colours the constructor gave them.
void ModelChoiceRow::updatePalette() {
    setForeground(m_title, m_disabled ? tertiaryColor(palette()) : primaryColor(palette()));
}

void ModelChoiceRow::setTitle(const QString& title) { m_title->setText(title); }

// The tooltip is stored even when the arrow is hidden, so a later show needs no new text.
void ModelChoiceRow::setDownloadHint(bool shown, const QString& tooltip) {
    m_downloadHint->setVisible(shown);
    m_downloadHint->setToolTip(tooltip);
}

void ModelChoiceRow::setNote(const QString& note) {
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

// The font size is set on every call, so each caller picks the detail line's size.
void ModelChoiceRow::setDetail(const QString& detail, double points) {
    m_detail->setText(detail);
    m_detail->setFont(monoFont(points));
}

// The loading view and the detail line swap places. With a value, for example 0.4, the loading
// view shows and gets 0.4, and `detail()` then returns empty. With no value the detail line
// returns and the last progress is left as it was.
void ModelChoiceRow::setLoading(std::optional<double> progress) {
    m_loading->setVisible(progress.has_value());
    m_detail->setVisible(!progress.has_value());
    if (progress) m_loading->setProgress(*progress);
}

void ModelChoiceRow::setRemovable(bool removable, const QString& tooltip) {
    m_remove->setVisible(removable);
    m_remove->setToolTip(tooltip);
}

QString ModelChoiceRow::title() const { return m_title->text(); }
bool ModelChoiceRow::showsDownloadHint() const { return !m_downloadHint->isHidden(); }
// Empty whenever the note is hidden, which is also the case after an empty `setNote`.
QString ModelChoiceRow::note() const { return m_note->isHidden() ? QString() : m_note->text(); }
QString ModelChoiceRow::detail() const { return m_detail->isHidden() ? QString() : m_detail->text(); }
bool ModelChoiceRow::showsLoading() const { return !m_loading->isHidden(); }
bool ModelChoiceRow::showsRemoveButton() const { return !m_remove->isHidden(); }

// The remove button's clicks never come here. The button takes its own mouse events, and its
// handler calls `onRemove`.
void ModelChoiceRow::click() {
    if (!m_disabled && onChoose) onChoose();
}

// Any press other than the left button clears the flag, so a right press followed by a left
// release does nothing.
void ModelChoiceRow::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ModelChoiceRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = std::exchange(m_pressed, false);
    // A click needs both the press and the release on the left button, with the release inside the
    // row. Dragging out before releasing cancels it. `std::exchange` clears the flag in every
    // case.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    event->accept();
}

// The row paints nothing but the focus ring. Its background is whatever lies beneath it.
void ModelChoiceRow::paintEvent(QPaintEvent*) {
    if (!showsFocusRing(*this)) return;
    QPainter p(this);
    paintFocusRing(p, QRectF(rect()), 6, brandIndigoColor());
}

void ModelChoiceRow::keyPressEvent(QKeyEvent* event) {
    // The activation key is taken even on a disabled row, where `click()` ignores it. Other keys
    // go to QWidget so that Tab still moves focus.
    if (isActivationKey(*event)) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vandrel
