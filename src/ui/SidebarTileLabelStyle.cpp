/*
 * Draws a sidebar row as a rounded tile holding a symbol, followed by the row's title, and
 * measures that row. paint() lets the view's style draw the selection and hover background first.
 * It then hands an inset rectangle to paintLabel(), which lays out the tile and the elided title
 * inside it. sizeHint() adds the same inset to labelSize(), so the row that is measured matches
 * the row that is painted. The two static helpers take plain arguments, so they work without a
 * model index.
 */
#include "ui/SidebarTileLabelStyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Symbols.h"

namespace vandrel {

SidebarTileLabelStyle::SidebarTileLabelStyle(QObject* parent) : QStyledItemDelegate(parent) {}

// Width is tile, spacing and the title's full advance rounded up, so a 57.3-wide title counts as
// 58. Height is the taller of the tile and one line of text, plus the padding above and below.
QSize SidebarTileLabelStyle::labelSize(const QFont& font, const QString& title) {
    QFontMetricsF fm(font);
    const int textWidth = static_cast<int>(std::ceil(fm.horizontalAdvance(title)));
    const int height = std::max(kTileSize, static_cast<int>(std::ceil(fm.height())));
    return {kTileSize + kSpacing + textWidth, height + 2 * kPaddingY};
}

void SidebarTileLabelStyle::paintLabel(QPainter* painter, const QRect& rect, const QString& symbolName,
                                       const QString& title, const QFont& font, const QColor& titleColour,
                                       const QPalette& palette) {
    // save() and restore() bracket every change made here (clip, hints, font, pen), so the
    // caller's painter comes back unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(rect);
    const QRect row = rect.adjusted(0, kPaddingY, 0, -kPaddingY);
    // The tile sits at the row's left edge, centred vertically in the row that is left after the
    // padding.
    const QRectF tile(row.left(), row.top() + (row.height() - kTileSize) / 2.0, kTileSize, kTileSize);
    QPainterPath shape;
    shape.addRoundedRect(tile, kTileRadius, kTileRadius);
    painter->fillPath(shape, quietFillColor(palette));

    drawSymbol(*painter, tile.center(), symbolName, kSymbolSize, primaryColor(palette));

    // right() + 1 is the row's true right edge, because QRect::right() is one pixel short of left
    // + width.
    const QRectF textArea(tile.right() + kSpacing, row.top(), row.right() + 1 - (tile.right() + kSpacing),
                          row.height());
    painter->setFont(font);
    painter->setPen(titleColour);
    QFontMetricsF fm(font);
    // The width is clamped at zero for a rect narrower than the tile, so the title is then elided
    // to nothing.
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(title, Qt::ElideRight, std::max(0.0, textArea.width())));
    painter->restore();
}

void SidebarTileLabelStyle::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // initStyleOption() fills the copy's text, font and state from the index; the caller's option
    // stays untouched.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The view's own selection and hover background, then our label over it.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const bool selected = opt.state & QStyle::State_Selected;
    // A selected row takes the highlighted-text colour so the title reads on the selection
    // background.
    const QColor titleColour = selected ? opt.palette.color(QPalette::HighlightedText) : primaryColor(opt.palette);
    // The symbol name comes from SymbolNameRole; an index without it gives an empty name, which
    // draws no symbol.
    paintLabel(painter, opt.rect.adjusted(kInsetX, 0, -kInsetX, 0), index.data(SymbolNameRole).toString(), opt.text,
               opt.font, titleColour, opt.palette);
    // The selection says which page is shown; the ring, in the selection's text colour, that the arrow keys
    // would move it.
    if ((opt.state & QStyle::State_HasFocus) && widget && showsFocusRing(*widget))
        paintFocusRing(*painter, QRectF(opt.rect).adjusted(1, 1, -1, -1), 4,
                       selected ? opt.palette.color(QPalette::HighlightedText) : brandIndigoColor());
}

QSize SidebarTileLabelStyle::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QSize s = labelSize(opt.font, opt.text);
    // Adding 2 * kInsetX here matches the adjusted() inset applied in paint().
    return {s.width() + 2 * kInsetX, s.height()};
}

}  // namespace vandrel
