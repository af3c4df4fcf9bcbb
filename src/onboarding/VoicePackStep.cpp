/*
 * Lays out the guide's optional vocabulary pack step: one radio-style card for no pack and one for
 * each catalog entry, in a scrolling column under a header. Clicking a card calls choose(key),
 * which stores the key as the active dictionary and asks the lexicon library to install it.
 * refresh then checks the card whose key matches the stored one and rewrites every text. A card's
 * check state is set only from the defaults, never by the button's own toggling. A pack's warning
 * line shows when its language is not among the languages chosen in the guide.
 */
#include "onboarding/VoicePackStep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "base/LocalizationManager.h"
#include "base/UserDefaults.h"
#include "correction/CorrectionDefaults.h"
#include "correction/LexiconCatalog.h"
#include "correction/LexiconLibrary.h"
#include "onboarding/OnboardingStyle.h"
#include "onboarding/OnboardingView.h"
#include "ui/BrandIconTile.h"
#include "ui/Colors.h"
#include "ui/DisplayHeadline.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/KickerLabel.h"
#include "ui/LedeText.h"
#include "ui/StatusChip.h"
#include "ui/Symbols.h"
#include "ui/WrappingText.h"

namespace vandrel {

namespace style = onboardingstyle;

namespace {

// The library runs one install at a time and ignores a request while another runs, so each install ends
// by installing the pack that is active by then: a choice made during an earlier one is not lost. Only
// the defaults and the library are held, as both outlive the guide.
void installActivePack(UserDefaults& defaults, LexiconLibrary& lexicons) {
    // Nothing happens for an empty key or an installed key. While any install runs, the request is
    // dropped, because that install's completion comes back here.
    const std::string active = defaults.get(kActiveDictionary);
    if (active.empty() || lexicons.installedKeys().count(active) || lexicons.installingKey()) return;
    // The completion reads the active key again. For example, choose A, then B during A's install:
    // B's request is dropped, A's completion finds B active and not installed, and it installs B.
    // Once the active pack is installed, the recursion stops.
    lexicons.install(active, [&defaults, &lexicons] { installActivePack(defaults, lexicons); });
}

// A whole-row radio choice drawn as a rounded card; its content is laid out by the step.
class ChoiceRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChoiceRow(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        // Exclusivity is left to the step, which checks only the card matching the stored key.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
    }
    // The size follows the content layout the step puts on the card; with no layout there is no
    // hint.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A checked card gets a 1.5 outline. The rect is inset by half the line width, so the
        // stroke stays inside the widget.
        const double line = isChecked() ? 1.5 : 1;
        const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QPainterPath path;
        path.addRoundedRect(r, 16, 16);
        p.fillPath(path, palette().color(QPalette::Base));
        p.setPen(QPen(isChecked() ? brandIndigoColor() : style::primary(0.08), line));
        p.drawPath(path);
        const QPixmap mark = isChecked() ? symbol("largecircle.fill.circle", 16, brandIndigoColor())
                                         : symbol("circle", 16, style::secondary());
        // The mark sits 14 from the left and 22 from the top; the content's left margin of
        // 14+16+12 leaves room for it.
        p.drawPixmap(QRectF(14, 14 + 8, 16, 16), mark, QRectF(mark.rect()));
        if (showsFocusRing(*this)) paintCardFocusRing(p, QRectF(rect()), 16);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Space is the button's own; Enter and Return act the same, as on the desktop's buttons.
        if (event->key() != Qt::Key_Space && isActivationKey(*event)) {
            // click() emits clicked, which the step turns into choose(key).
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // This is empty, so a click never flips the check itself. refresh sets it from the stored key,
    // so clicking the active card leaves it checked.
    void nextCheckState() override {}  // the step decides what is active
};

}  // namespace

VoicePackStep::VoicePackStep(OnboardingView& view, QWidget* parent) : OnboardingStep(view, parent) {
    setObjectName("voicePackStep");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 36, 0, 0);
    column->setSpacing(0);
    const Header header = addHeader(column, this, "text.book.closed.fill", 64, 26);
    m_kicker = header.kicker;
    m_headline = header.headline;
    m_lede = new LedeText({}, this);
    m_lede->setAlignment(Qt::AlignHCenter);
    m_lede->setContentsMargins(24, 8, 24, 16);
    column->addWidget(m_lede);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A Tab stop of its own, where the arrow keys scroll: the ring says when the keys would.
    addFocusRing(*scroll, 8);
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 0, 24, 16);
    stack->setSpacing(10);

    // The leading null entry becomes the no-pack card, with an empty key.
    std::vector<const LexiconDescriptor*> entries{nullptr};
    for (const auto& d : lexiconCatalog()) entries.push_back(&d);
    for (const LexiconDescriptor* descriptor : entries) {
        const std::string key = descriptor ? descriptor->key : std::string();
        auto* button = new ChoiceRow(content);
        button->setObjectName(QString::fromStdString("voicePack:" + key));
        auto* h = new QHBoxLayout(button);
        h->setContentsMargins(14 + 16 + 12, 14, 14, 14);  // room for the radio mark
        h->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        Row row;
        row.button = button;
        // The no-pack card gets a plain grey tile in place of a brand tile, and it gets no warning
        // line.
        if (key.empty()) {
            auto* tile = new QLabel(button);
            tile->setFixedSize(38, 38);
            tile->setAlignment(Qt::AlignCenter);
            tile->setPixmap(symbol("nosign", 16, style::secondary()));
            tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                                    .arg(style::secondary(0.18).name(QColor::HexArgb)));
            h->addWidget(tile, 0, Qt::AlignTop);
        } else {
            // Every domain other than medical gets the curly-braces icon.
            const bool medical = descriptor->domain == LexiconDescriptor::Domain::medical;
            h->addWidget(
                medical ? new BrandIconTile("stethoscope", 38, button) : new BrandIconTile("curlybraces", 38, button),
                0, Qt::AlignTop);
        }
        // The title keeps to one line beside its chip while the row has the room; only a narrower row
        // makes it wrap.
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        row.title = new WrappingText(button);
        row.title->setTextFont(monoFont(14, QFont::DemiBold));
        titleLine->addWidget(row.title);
        // Only catalog entries flagged isBeta get the chip; refresh sets its text.
        if (descriptor && descriptor->isBeta) {
            row.beta = new StatusChip({}, StatusChip::Tone::info, button);
            titleLine->addWidget(row.beta, 0, Qt::AlignVCenter);
        }
        titleLine->addStretch(1);
        row.body = style::textLabel(button, monoFont(12), style::secondary());
        texts->addLayout(titleLine);
        texts->addWidget(row.body);
        // Only real packs get a warning line; refresh shows or hides it.
        if (!key.empty()) {
            row.warningLine = new QWidget(button);
            auto* line = new QHBoxLayout(row.warningLine);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(5);
            auto* triangle = new QLabel(row.warningLine);
            triangle->setPixmap(
                symbol("exclamationmark.triangle.fill", 10, systemColor(SystemColor::orange, QApplication::palette())));
            line->addWidget(triangle, 0, Qt::AlignVCenter);
            row.warning = style::textLabel(row.warningLine, monoFont(11), style::secondary());
            line->addWidget(row.warning, 1);
            texts->addWidget(row.warningLine);
        }
        h->addLayout(texts, 1);
        // Every child lets mouse events through, so a click anywhere on the card reaches the
        // button.
        for (auto* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The key is captured by value, so each card's lambda keeps its own key.
        connect(button, &QAbstractButton::clicked, this, [this, key] { choose(key); });
        stack->addWidget(button);
        // refresh walks m_rows by key, and row() and warning() look keys up there, returning null
        // for unknown keys.
        m_rows[key] = row;
    }
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    refresh();
}

QAbstractButton* VoicePackStep::row(const std::string& key) const {
    auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second.button;
}

QLabel* VoicePackStep::warning(const std::string& key) const {
    auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second.warning;
}

void VoicePackStep::choose(const std::string& key) {
    auto& context = m_view.context();
    // The key is stored before the install, so installActivePack reads the new choice; refresh
    // then moves the check to that card.
    context.defaults.set(kActiveDictionary, key);
    installActivePack(context.defaults, context.lexicons);
    refresh();
}

void VoicePackStep::refresh() {
    m_kicker->setText(QString::fromStdString(localized("Voice Packs · Optional")));
    m_headline->setText(QString::fromStdString(localized("Speak your field's language")));
    m_lede->setText(QString::fromStdString(localized(
        "Pick a vocabulary pack so Vandrel nails your field's jargon — or skip it, most people don't need one. You can change this anytime in Settings.")));

    const auto& context = m_view.context();
    const std::string active = context.defaults.get(kActiveDictionary);
    const auto& languages = m_view.selectedLanguages();
    const auto bundle = context.localization.bundle();
    for (auto& [key, row] : m_rows) {
        row.button->setChecked(key == active);
        if (key.empty()) {
            row.title->setRuns({{QString::fromStdString(localized("No lexicon")), Emphasis::primary, std::nullopt}});
            style::setText(row.body, localized("Plain transcription — best for everyday writing."));
            continue;
        }
        const auto descriptor = LexiconDescriptor::descriptorForKey(key);
        const std::string languageName = LexiconDescriptor::label(descriptor->language, *bundle);
        if (row.beta) row.beta->setText(QString::fromStdString(localized("Beta")));
        row.title->setRuns({{QString::fromStdString(localized(LexiconDescriptor::domainTitleKey(descriptor->domain)) +
                                                    " · " + languageName),
                             Emphasis::primary, std::nullopt}});
        style::setText(row.body, localized(LexiconDescriptor::domainBodyKey(descriptor->domain)));
        // The warning shows when the pack's language code is missing from the languages selected
        // in the guide, naming that language in the "Add … under Languages" text.
        const bool missing =
            std::ranges::find(languages, LexiconDescriptor::languageCode(descriptor->language)) == languages.end();
        row.warningLine->setVisible(missing);
        // The text is rewritten even while the line is hidden, so it is already current when a
        // later refresh shows it.
        style::setText(row.warning,
                       formatPlaceholders(localized("Add %@ under Languages to use this."), {languageName}));
    }
}

}  // namespace vandrel

#include "VoicePackStep.moc"
