/*
 * Builds the About page: a centred brand card holding the window icon, the application's name, a
 * beta chip where the update feed is a beta one, the version, a tagline, a privacy line and an
 * engine credit. The build facts arrive in an Info, and fromBuild turns empty strings into none so
 * that the static helpers can fill the gaps with defaults. A caller can also pass its own Info to
 * the second constructor. update() sets every text, once at construction and again on each
 * language change, and the accessors read those texts back.
 */
#include "settings/AboutSettingsView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/AppInfo.h"
#include "base/LocalizationManager.h"
#include "settings/SettingsContext.h"
#include "ui/BrandCard.h"
#include "ui/Colors.h"
#include "ui/Fonts.h"
#include "ui/StatusChip.h"
#include "ui/Symbols.h"
#include "ui/WrappingText.h"

namespace vandrel {

namespace {

constexpr int kIconSize = 80;
constexpr int kCardMaxWidth = 460;

// The text is plain, so translations show literally. Its colour is the emphasis colour at
// `opacity`, set on the WindowText role of the label's palette.
QLabel* centredLabel(const QFont& font, Emphasis emphasis, double opacity, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, emphasisColor(p, emphasis, opacity));
    label->setPalette(p);
    return label;
}

// An empty string becomes none, so the value_or defaults below apply to it too.
std::optional<std::string> nonEmpty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

AboutSettingsView::Info AboutSettingsView::Info::fromBuild() {
    return {nonEmpty(AppInfo::shortVersion()), nonEmpty(AppInfo::buildNumber()), nonEmpty(AppInfo::updateFeedUrl())};
}

// A build without a version shows 1.0.0, and one without a build number shows 1.
std::string AboutSettingsView::appShortVersion(const Info& info) { return info.shortVersion.value_or("1.0.0"); }
std::string AboutSettingsView::appBuildNumber(const Info& info) { return info.buildNumber.value_or("1"); }
bool AboutSettingsView::isBetaChannel(const Info& info) {
    // The chip shows only where a feed URL is set and contains "appcast-beta"; with no feed there
    // is no chip.
    return info.feedUrl && info.feedUrl->find("appcast-beta") != std::string::npos;
}

// Uses the build's own facts.
AboutSettingsView::AboutSettingsView(SettingsContext& context, QWidget* parent)
    : AboutSettingsView(context, Info::fromBuild(), parent) {}

AboutSettingsView::AboutSettingsView(SettingsContext& context, Info info, QWidget* parent)
    : QWidget(parent), m_context(context), m_info(std::move(info)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 0);
    outer->addStretch(1);
    auto* card = new BrandCard(28, this);
    card->setMaximumWidth(kCardMaxWidth);
    // Centred, as wide as the page allows up to its maximum: the lines inside keep to one line where
    // they can instead of wrapping in a card only as wide as its shortest texts.
    outer->addWidget(card);
    outer->addStretch(1);

    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(0);
    auto* icon = new QLabel(card);
    // setScaledContents makes a pixmap of another size from the icon fill the fixed 80 by 80
    // square.
    icon->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setScaledContents(true);
    content->addWidget(icon, 0, Qt::AlignHCenter);

    content->addSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addStretch(1);
    m_name = centredLabel(monoFont(TextStyle::title1, QFont::Bold), Emphasis::primary, 1.0, card);
    // The name stays on one line; the stretches on both sides centre it together with the chip.
    m_name->setWordWrap(false);
    titleRow->addWidget(m_name);
    // The chip is chosen once, here; update() does not touch it, and its "BETA" is not translated.
    if (isBetaChannel(m_info)) {
        m_betaChip = new StatusChip("BETA", StatusChip::Tone::info, card);
        titleRow->addWidget(m_betaChip, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    content->addLayout(titleRow);

    content->addSpacing(4);
    m_version = centredLabel(monoFont(TextStyle::subheadline, QFont::DemiBold, 1), Emphasis::secondary, 1.0, card);
    content->addWidget(m_version);
    content->addSpacing(8);
    m_tagline = centredLabel(monoFont(TextStyle::body), Emphasis::tertiary, 1.0, card);
    content->addWidget(m_tagline);

    content->addSpacing(14);
    auto* privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(6);
    privacyRow->addStretch(1);
    auto* lock = new QLabel(card);
    lock->setPixmap(symbol("lock.shield.fill", TextStyle::caption, brandIndigoColor()));
    privacyRow->addWidget(lock, 0, Qt::AlignVCenter);
    m_privacy = new WrappingText(card);
    m_privacy->setTextFont(monoFont(TextStyle::subheadline));
    m_privacy->setAlignment(Qt::AlignHCenter);
    privacyRow->addWidget(m_privacy, 0, Qt::AlignVCenter);
    privacyRow->addStretch(1);
    content->addLayout(privacyRow);

    content->addSpacing(16);
    // A credit is read, not glanced over: quiet, yet at 4.5:1 against the card at least, as small text needs.
    m_engine = centredLabel(monoFont(TextStyle::subheadline), Emphasis::secondary, 1.1, card);
    m_engine->setObjectName("engineCredit");
    content->addWidget(m_engine);

    // update() runs again on every language change, so the texts follow the chosen language.
    m_languageConnection = m_context.localization.changed.connect([this] { update(); });
    update();
}

void AboutSettingsView::update() {
    // The bundle is taken once, so every text in one update comes from the same language.
    auto bundle = m_context.localization.bundle();
    auto text = [&](const char* key) { return QString::fromStdString(bundle->localizedString(key)); };
    // The name is the application's own, in the main bundle's language.
    m_name->setText(QString::fromStdString(m_context.localization.mainBundle()->localizedString("Vandrel")));
    // The two %@ are filled in order, version then build; with both defaults the line reads
    // "Version 1.0.0 (1)".
    m_version->setText(QString::fromStdString(formatPlaceholders(bundle->localizedString("Version %@ (%@)"),
                                                                 {appShortVersion(m_info), appBuildNumber(m_info)})));
    m_tagline->setText(text("Voice-to-text dictation for macOS"));
    // The privacy line is a single run in the secondary emphasis.
    m_privacy->setRuns(
        {{text("100% on-device. Your voice never leaves your Mac."), Emphasis::secondary, std::nullopt}});
    m_engine->setText(text("Powered by whisper.cpp"));
}

QString AboutSettingsView::nameText() const { return m_name->text(); }
QString AboutSettingsView::versionText() const { return m_version->text(); }
// The lines come back in page order: tagline, privacy, engine credit.
QStringList AboutSettingsView::lines() const { return {m_tagline->text(), m_privacy->text(), m_engine->text()}; }

}  // namespace vandrel
