/*
 * Builds the guide's last page: a header, three icon tiles whose captions name the trigger,
 * speaking and the text arriving, a try-it sentence over an editor in a painted frame, the "Get
 * Started" button that completes the onboarding, and a privacy badge. The constructor lays the
 * widgets out with empty texts and ends by calling refresh(), which fills every text from the
 * localization and the view's hotkey description. A recording that starts while this window is
 * active makes the target tracker forget its last target, so the paste lands in the editor. The
 * event filter and focusEditorSoon() keep the keyboard moving between the editor and the button.
 */
#include "onboarding/FinalStep.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/LocalizationManager.h"
#include "dictation/AppState.h"
#include "dictation/TargetAppTracker.h"
#include "onboarding/OnboardingStyle.h"
#include "onboarding/OnboardingView.h"
#include "ui/BrandGradientButtonStyle.h"
#include "ui/BrandIconTile.h"
#include "ui/Colors.h"
#include "ui/DisplayHeadline.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/KickerLabel.h"
#include "ui/Symbols.h"

namespace vandrel {

namespace style = onboardingstyle;

namespace {

// The try-it editor's surround: the text background in a rounded rectangle with an indigo border that
// grows stronger once the editor holds text.
class EditorFrame : public QWidget {
    Q_OBJECT

public:
    // Adding the editor to this frame's layout makes the frame its parent; the 8-pixel margins
    // leave room for the rounded border painted around it.
    EditorFrame(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), m_editor(editor) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(editor);
        setFixedHeight(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres, so antialiasing neither
        // blurs it over two pixels nor clips it at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, textBackgroundColor(palette()));
        // Border alpha 0.3 while the document is empty, 0.6 once it holds text; the textChanged
        // connection in FinalStep's constructor repaints the frame so this stays current.
        p.setPen(QPen(brandIndigoColor(m_editor->document()->isEmpty() ? 0.3 : 0.6), 1));
        p.drawPath(path);
    }

private:
    QPlainTextEdit* m_editor;
};

}  // namespace

FinalStep::FinalStep(OnboardingView& view, QWidget* parent) : OnboardingStep(view, parent) {
    setObjectName("finalStep");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    column->addStretch(1);
    const Header header = addHeader(column, this, "checkmark", 72, 28);
    m_kicker = header.kicker;
    m_headline = header.headline;
    column->addSpacing(24);

    // How it works: the trigger, speaking, the text arriving.
    auto* how = new QHBoxLayout;
    how->setSpacing(24);
    // Index 0 is the hotkey, 1 speaking, 2 the text; refresh() fills m_captions in the same order.
    BrandIconTile* tiles[3] = {new BrandIconTile("keyboard.fill", 48, this), new BrandIconTile("waveform", 48, this),
                               new BrandIconTile("text.cursor", 48, this)};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QVBoxLayout;
        item->setSpacing(8);
        item->addWidget(tiles[i], 0, Qt::AlignHCenter);
        m_captions[i] = style::textLabel(this, monoFont(10), style::secondary(), Qt::AlignHCenter | Qt::AlignTop);
        item->addWidget(m_captions[i]);
        // A stretch of 1 on each column gives the three columns equal shares of the row's width.
        how->addLayout(item, 1);
    }
    m_captions[0]->setObjectName("hotkeyCaption");
    column->addLayout(how);
    column->addSpacing(24);

    auto* tryIt = new QVBoxLayout;
    tryIt->setContentsMargins(32, 0, 32, 0);
    tryIt->setSpacing(8);
    m_tryIt = new KickerLabel({}, style::secondary(), this);
    m_tryIt->setObjectName("tryItSentence");
    tryIt->addWidget(m_tryIt);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName("tryItEditor");
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(monoFont(13));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setBackgroundVisible(false);
    // A place to try a dictation, not to write tabs: Tab goes on to "Get Started", as in the desktop's
    // own forms, and Ctrl+Tab too, which Qt's editors would type.
    m_editor->setTabChangesFocus(true);
    // The filter lets eventFilter() see Ctrl+Tab before the editor would type it; plain Tab is
    // already handled by setTabChangesFocus().
    m_editor->installEventFilter(this);
    m_editorFrame = new EditorFrame(m_editor, this);
    // A text field shows that it has the focus however it came, and a caret wider than a hairline.
    addFocusRing(*m_editor, 8, m_editorFrame, true);
    m_editor->setCursorWidth(2);
    tryIt->addWidget(m_editorFrame);
    // Repaints the frame on every edit, so its border strength follows whether the editor is
    // empty.
    connect(m_editor, &QPlainTextEdit::textChanged, m_editorFrame, qOverload<>(&QWidget::update));
    column->addLayout(tryIt);
    column->addStretch(1);

    m_getStarted = new BrandGradientButtonStyle({}, this);
    m_getStarted->setObjectName("getStartedButton");
    m_getStarted->setMinimumWidth(200);
    connect(m_getStarted, &QPushButton::clicked, this, [this] { m_view.completeOnboarding(); });
    column->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(6);
    badge->addStretch(1);
    auto* lock = new QLabel(this);
    lock->setPixmap(symbol("lock.shield.fill", 11, brandIndigoColor()));
    badge->addWidget(lock);
    m_privacy = style::textLabel(this, monoFont(11), style::secondary(), Qt::AlignCenter);
    // Kept on one line so the lock icon and the text stay centred together between the two
    // stretches.
    m_privacy->setWordWrap(false);
    badge->addWidget(m_privacy);
    badge->addStretch(1);
    column->addLayout(badge);
    column->addSpacing(24);

    // The dictation goes back to the application that was in front before ours; while the guide is the
    // window in front, a dictation is meant for this editor, so nothing is sent elsewhere.
    auto& appState = m_view.context().appState;
    // The connection lives in m_recordingConnection; the lambda captures appState by reference, so
    // it relies on the view's context outliving this step.
    m_recordingConnection = appState.recordingState.changed.connect([this, &appState](RecordingState state) {
        if (state == RecordingState::recording && window()->isActiveWindow())
            appState.targetAppTracker().forgetLastTarget();
    });
    refresh();
}

void FinalStep::focusEditorSoon(Duration delay) {
    // A QPointer, so a delayed call that fires after the editor is destroyed does nothing.
    QPointer<QPlainTextEdit> editor = m_editor;
    m_focusTimer = m_view.context().loop.singleShot(delay, [editor] {
        if (editor) editor->setFocus(Qt::OtherFocusReason);
    });
}

bool FinalStep::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports Shift+Tab as Key_Backtab, so both keys are checked.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & Qt::ControlModifier)) {
            // Ctrl+Shift+Tab moves back, Ctrl+Tab forward.
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            // Consuming the event keeps the editor from inserting a tab character.
            return true;
        }
    }
    return OnboardingStep::eventFilter(watched, event);
}

QString FinalStep::hotkeyCaption() const { return m_captions[0]->text(); }
QString FinalStep::tryItSentence() const { return m_tryIt->displayText(); }

void FinalStep::refresh() {
    const std::string hotkey = m_view.hotkeyDescription();
    m_kicker->setText(QString::fromStdString(localized("You're set")));
    m_headline->setText(QString::fromStdString(localized("You're all set!")));
    style::setText(m_captions[0], hotkey);
    style::setText(m_captions[1], localized("Speak"));
    style::setText(m_captions[2], localized("Text appears"));
    // The %@ placeholder takes the same hotkey description as the first caption.
    m_tryIt->setText(QString::fromStdString(
        formatPlaceholders(localized("Try it now — click below, press %@, and speak."), {hotkey})));
    m_editor->setPlaceholderText(QString::fromStdString(localized("Your words will appear here...")));
    m_getStarted->setText(QString::fromStdString(localized("Get Started")));
    // Disabled once the onboarding is completed, so a second click cannot complete it again.
    m_getStarted->setEnabled(!m_view.isCompleted());
    style::setText(m_privacy, localized("100% private. Your voice never leaves your Mac."));
}

}  // namespace vandrel

#include "FinalStep.moc"
