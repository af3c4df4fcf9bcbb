/*
 * Renders named SVG files from the resources' icons folder as single-colour pixmaps and caches
 * them. symbol() rejects bad sizes, then looks in the cache. On a miss it checks the name and
 * file, renders the drawing scaled into a square, and recolours it through its alpha. symbolIcon()
 * and drawSymbol() are built on symbol(). symbolIconAsDrawn() and applicationIcon() load SVG files
 * with their own colours. Missing files are logged once per name through a shared set.
 */
#include "ui/Symbols.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

#include "base/Log.h"
#include "base/Paths.h"

namespace vandrel {

namespace {
// Size and pixel ratio are kept in hundredths, rounded, so 13.004 and 13.0 share an entry. The
// colour includes its alpha.
struct CacheKey {
    QString name;
    int sizeCenti;
    QRgb rgba;
    int dprCenti;
    bool operator==(const CacheKey&) const = default;
};
size_t qHash(const CacheKey& k, size_t seed = 0) { return qHashMulti(seed, k.name, k.sizeCenti, k.rgba, k.dprCenti); }

// Only this file reaches the cache, and it only ever inserts, so entries live until the program
// ends.
QHash<CacheKey, QPixmap>& cache() {
    static QHash<CacheKey, QPixmap> c;
    return c;
}

// Rejects anything that could leave the icons folder. A slash, a backslash, non-ASCII characters
// and a leading dot all fail, so "../x" is refused.
bool validName(const QString& name) {
    // A name is letters, digits and dots: never a path.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.')) return false;
    return true;
}

void reportMissing(const QString& name) {
    // The set remembers each name it has logged, so repeated draws of a missing symbol log once.
    static QSet<QString> reported;
    if (reported.contains(name)) return;
    reported.insert(name);
    log("Symbols", "No symbol file for \"" + name.toStdString() + "\"");
}
}  // namespace

std::filesystem::path symbolFile(const QString& name) {
    return Paths::resources() / "icons" / (name.toStdString() + ".svg");
}

bool symbolExists(const QString& name) {
    std::error_code ec;
    return validName(name) && std::filesystem::is_regular_file(symbolFile(name), ec);
}

QPixmap symbol(const QString& name, double size, const QColor& colour, qreal dpr) {
    // Accepts sizes in (0, 4096]. The negated test also turns NaN away.
    if (!(size > 0) || !std::isfinite(size) || size > 4096) return {};
    // A zero, negative or NaN ratio falls back to the application's, or 1 when there is no
    // application.
    if (!(dpr > 0)) dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    const CacheKey key{name, static_cast<int>(std::lround(size * 100)), colour.rgba(),
                       static_cast<int>(std::lround(dpr * 100))};
    auto& c = cache();
    // Only successful renders are cached, so a missing symbol repeats the file check on every
    // call.
    if (auto it = c.constFind(key); it != c.constEnd()) return *it;

    if (!symbolExists(name)) {
        reportMissing(name);
        return {};
    }
    QSvgRenderer renderer(QString::fromStdString(symbolFile(name).string()));
    if (!renderer.isValid()) {
        reportMissing(name);
        return {};
    }
    // The square is in device pixels and at least 1. For example, size 13 at ratio 1.5 gives
    // ceil(19.5) = 20.
    const int edge = std::max(1, static_cast<int>(std::ceil(size * dpr)));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's proportions inside the square.
        QSizeF box = renderer.defaultSize().isEmpty() ? QSizeF(1, 1) : QSizeF(renderer.defaultSize());
        // A 24 by 16 drawing scaled into 20 becomes 20 by 13.33, which the next line offsets 3.33
        // down to centre it.
        box.scale(edge, edge, Qt::KeepAspectRatio);
        renderer.render(&p, QRectF((edge - box.width()) / 2, (edge - box.height()) / 2, box.width(), box.height()));
        // Only the shape counts: paint the colour through the drawing's coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // With the ratio set, the pixmap's logical size is edge / dpr, which is the requested size.
    pixmap.setDevicePixelRatio(dpr);
    c.insert(key, pixmap);
    return pixmap;
}

QIcon symbolIcon(const QString& name, double size, const QColor& colour) {
    QIcon icon;
    // Rendering at ratios 1 and 2 lets the icon pick a sharp pixmap on both kinds of screen. Null
    // pixmaps are skipped, so a missing symbol gives an empty icon.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap p = symbol(name, size, colour, dpr);
        if (!p.isNull()) icon.addPixmap(p);
    }
    return icon;
}

QIcon symbolIconAsDrawn(const QString& name) {
    const QString file = QString::fromStdString(symbolFile(name).string());
    if (!symbolExists(name) || !QSvgRenderer(file).isValid()) {
        reportMissing(name);
        return {};
    }
    return QIcon(file);
}

QIcon applicationIcon() {
    return QIcon(QString::fromStdString((Paths::resources() / "appicon" / "vandrel.svg").string()));
}

void drawSymbol(QPainter& painter, const QPointF& centre, const QString& name, double size, const QColor& colour) {
    const QPixmap glyph = symbol(name, size, colour, painter.device()->devicePixelRatioF());
    if (glyph.isNull()) return;
    const QSizeF g = glyph.deviceIndependentSize();
    // Centring uses the logical size. For example, 20 device pixels at ratio 1.5 is 13.33 wide, so
    // the left edge is the centre x minus 6.67.
    painter.drawPixmap(QPointF(centre.x() - g.width() / 2, centre.y() - g.height() / 2), glyph);
}

}  // namespace vandrel
