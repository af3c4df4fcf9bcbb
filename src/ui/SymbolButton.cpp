/*
 * A push button drawn only as a symbol, with no frame. Its colour is either one fixed colour or
 * the palette colour for an emphasis; setColour() and setEmphasis() each replace the other's
 * choice. Size and padding set the fixed square the button occupies. Keyboard activation reaches
 * the button through Tab focus and the key handler.
 */
#include "ui/SymbolButton.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "ui/FocusRing.h"
#include "ui/Symbols.h"

namespace vandrel {

SymbolButton::SymbolButton(const QString& symbolName, double size, QWidget* parent)
    : QAbstractButton(parent), m_symbolName(symbolName), m_size(std::isfinite(size) && size > 0 ? size : 0) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only Tab gives focus, so a mouse click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setSymbolName(const QString& symbolName) {
    m_symbolName = symbolName;
    update();
}

void SymbolButton::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

void SymbolButton::setEmphasis(Emphasis emphasis) {
    // The fixed colour is cleared so the new emphasis takes effect; setColour() overrides it again
    // until the next call here.
    m_colour.reset();
    m_emphasis = emphasis;
    update();
}

QColor SymbolButton::currentColour() const { return m_colour ? *m_colour : emphasisColor(palette(), m_emphasis); }

void SymbolButton::setPadding(int padding) {
    // Negative padding becomes 0; updateGeometry() is needed because the size hint grows with the
    // padding.
    m_padding = std::max(0, padding);
    updateGeometry();
    update();
}

void SymbolButton::setOpacities(double enabled, double disabled) {
    m_enabledOpacity = std::clamp(enabled, 0.0, 1.0);
    m_disabledOpacity = std::clamp(disabled, 0.0, 1.0);
    update();
}

QSize SymbolButton::sizeHint() const {
    // With the policy fixed this is the actual size. For example, a size of 13.5 and padding 4
    // gives ceil(13.5) + 8 = 22.
    const int edge = static_cast<int>(std::ceil(m_size)) + 2 * m_padding;
    return {edge, edge};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The opacity also covers the focus ring painted after the symbol.
    painter.setOpacity(currentOpacity());
    drawSymbol(painter, QRectF(rect()).center(), m_symbolName, m_size, currentColour());
    if (showsFocusRing(*this)) paintFocusRing(painter, QRectF(rect()), kFocusRadius, brandIndigoColor());
}

void SymbolButton::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own; Enter and Return act the same, as on the desktop's buttons.
    if (event->key() != Qt::Key_Space && isActivationKey(*event)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace vandrel
