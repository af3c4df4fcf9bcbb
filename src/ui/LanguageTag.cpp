/*
 * A capsule chip naming a language, with a star when primary and a remove button at its trailing
 * edge. geometryFor lays out the star, name and button for a given size; resizeEvent places the
 * child button from it and paintEvent draws from it, so both share one layout. A tap comes from an
 * activation key or from a left press and release inside the chip, and runs m_onTap only when
 * acts() allows it. Removal goes through the child button's click. An inactive chip paints at half
 * opacity.
 */
#include "ui/LanguageTag.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/SymbolButton.h"
#include "ui/Symbols.h"

namespace vandrel {

namespace {
constexpr double kStarSize = TextStyle::caption2;
constexpr double kRemoveSize = TextStyle::caption;
constexpr double kInactiveOpacity = 0.5;
}  // namespace

LanguageTag::LanguageTag(const QString& name, bool isPrimary, bool canRemove, bool isActive,
                         std::function<void()> onTap, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent),
      m_name(name),
      m_isPrimary(isPrimary),
      m_canRemove(canRemove),
      m_isActive(isActive),
      m_onTap(std::move(onTap)),
      m_onRemove(std::move(onRemove)),
      m_remove(new SymbolButton(QStringLiteral("xmark.circle.fill"), kRemoveSize, this)) {
    setFont(monoFont(13));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(m_name);
    // A chip that makes its language the primary one is a button to the keyboard too.
    if (acts()) setFocusPolicy(Qt::TabFocus);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setEmphasis(Emphasis::tertiary);
    m_remove->setEnabled(m_canRemove);
    const double chip = m_isActive ? 1.0 : kInactiveOpacity;
    // Both remove-button opacities scale with the chip's own. An inactive chip passes 0.5 and
    // 0.15, an active one 1.0 and 0.3.
    m_remove->setOpacities(chip * 1.0, chip * 0.3);
    // Copies: the embedding view may rebuild its chips (and destroy this one) from inside the action.
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // An empty onRemove is skipped.
        if (auto action = m_onRemove) action();
    });
}

double LanguageTag::nameWidth() const { return QFontMetricsF(font()).horizontalAdvance(m_name); }

double LanguageTag::contentHeight() const {
    // The content height is the tallest of the text line, the remove glyph and, for a primary chip
    // only, the star.
    return std::max({QFontMetricsF(font()).height(), kRemoveSize, m_isPrimary ? kStarSize : 0.0});
}

LanguageTag::Geometry LanguageTag::geometryFor(const QSize& size) const {
    Geometry g;
    const double h = contentHeight();
    // Content is centred vertically: a 30-high chip with 18 of content starts at 6.
    const double top = (size.height() - h) / 2;
    double x = kPaddingX;
    if (m_isPrimary) {
        g.star = QRectF(x, top + (h - kStarSize) / 2, kStarSize, kStarSize);
        x += kStarSize + kSpacing;
    }
    // The remove button keeps its place at the trailing edge; the name gets what is left.
    const QSize removeSize = m_remove->sizeHint();
    const double removeX = size.width() - kPaddingX - removeSize.width();
    // The name's width is clamped to at most its natural width, at most the room left before the
    // remove button, and never below zero. Say x is 10, removeX is 60 and the spacing is 4: the
    // name then gets min(nameWidth, 46).
    g.name = QRectF(x, top, std::max(0.0, std::min(nameWidth(), removeX - kSpacing - x)), h);
    g.remove = QRectF(removeX, top + (h - removeSize.height()) / 2, removeSize.width(), removeSize.height());
    return g;
}

QSize LanguageTag::sizeHint() const {
    // This follows geometryFor's order at natural width: padding, optional star and spacing, name,
    // spacing, button, padding. The height is the content plus padding above and below.
    double w = kPaddingX + nameWidth() + kSpacing + m_remove->sizeHint().width() + kPaddingX;
    if (m_isPrimary) w += kStarSize + kSpacing;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(contentHeight())) + 2 * kPaddingY};
}

QSize LanguageTag::minimumSizeHint() const {
    const QSize hint = sizeHint();
    const double ellipsis = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"));
    // The minimum swaps the name for the width of an ellipsis. The min with the hint covers a name
    // narrower than the ellipsis, such as an empty one.
    return {std::min(hint.width(), static_cast<int>(std::ceil(hint.width() - nameWidth() + ellipsis))), hint.height()};
}

void LanguageTag::resizeEvent(QResizeEvent* event) {
    // Only the child button is placed here. The star and name rectangles are recomputed on every
    // paint.
    m_remove->setGeometry(geometryFor(size()).remove.toAlignedRect());
    QWidget::resizeEvent(event);
}

void LanguageTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    painter.setOpacity(m_isActive ? 1.0 : kInactiveOpacity);

    const QRectF bounds = QRectF(rect());
    // A radius of half the height makes both ends fully round.
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, m_isActive ? brandIndigoColor(0.15) : systemColor(SystemColor::gray, palette(), 0.3));

    const Geometry g = geometryFor(size());
    if (m_isPrimary) {
        const QPixmap star = symbol(QStringLiteral("star.fill"), kStarSize, systemColor(SystemColor::orange, palette()),
                                    devicePixelRatioF());
        // If the symbol is missing, the star's space stays empty.
        if (!star.isNull()) painter.drawPixmap(g.star.topLeft(), star);
    }
    painter.setPen(m_isActive ? primaryColor(palette()) : tertiaryColor(palette()));
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font()).elidedText(m_name, Qt::ElideRight, g.name.width()));
    // paintFocusRing sets opacity to 1 between save and restore, so the ring shows at full
    // strength even on an inactive chip.
    if (showsFocusRing(*this)) paintFocusRing(painter, bounds, radius, brandIndigoColor());
}

void LanguageTag::keyPressEvent(QKeyEvent* event) {
    if (!acts() || !isActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto action = m_onTap) action();
}

void LanguageTag::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted and so does not reach the parent, but only a left press arms a tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LanguageTag::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs an armed press and a left release inside the chip, so dragging out before
    // releasing cancels it. The state is cleared and the event accepted before the action runs, so
    // nothing of this chip is touched after an action that may rebuild the chips.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (!tapped || !acts()) return;
    if (auto action = m_onTap) action();
}

}  // namespace vandrel
