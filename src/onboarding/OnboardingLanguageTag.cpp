/*
 * Builds and paints one language chip for the guide's list: a row with an optional star, the name
 * and an optional remove button, over a rounded pill that is tinted indigo and outlined when it is
 * the primary one. A tap comes from a left-button release inside the chip or, on a non-primary
 * chip, from an activation key, and both call the stored onTap. The remove button calls onRemove
 * on its own. The star and name let mouse events through, so a click on them reaches the chip
 * itself.
 */
#include "onboarding/OnboardingLanguageTag.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "onboarding/OnboardingStyle.h"
#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/SymbolButton.h"
#include "ui/Symbols.h"

namespace vandrel {

namespace style = onboardingstyle;

OnboardingLanguageTag::OnboardingLanguageTag(const QString& name, bool isPrimary, bool canRemove,
                                             std::function<void()> onTap, std::function<void()> onRemove,
                                             QWidget* parent)
    : QWidget(parent), m_name(name), m_isPrimary(isPrimary), m_canRemove(canRemove), m_onTap(std::move(onTap)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    if (isPrimary) {
        auto* star = new QLabel(this);
        star->setPixmap(symbol("star.fill", 10, systemColor(SystemColor::orange, palette())));
        star->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(star);
    }
    auto* label = style::textLabel(this, monoFont(13, isPrimary ? QFont::DemiBold : QFont::Normal),
                                   isPrimary ? brandIndigoColor() : style::primary());
    label->setWordWrap(false);
    label->setText(name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    if (canRemove) {
        m_remove = new SymbolButton("xmark.circle.fill", 10, this);
        m_remove->setObjectName("removeLanguage");
        // onRemove is moved into this lambda, so the chip keeps no copy of its own; if the
        // function is empty, a click does nothing.
        connect(m_remove, &SymbolButton::clicked, this, [fn = std::move(onRemove)] {
            if (fn) fn();
        });
        row->addWidget(m_remove);
    }
    setCursor(Qt::PointingHandCursor);
    // Making a language the primary one is a button to the keyboard too.
    if (!m_isPrimary) setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
}

void OnboardingLanguageTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline inside the widget instead of half clipped at
    // its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 16, 16);
    p.fillPath(path, m_isPrimary ? brandIndigoColor(0.08) : style::secondary(0.1));
    if (m_isPrimary) {
        p.setPen(QPen(brandIndigoColor(0.3), 1));
        p.drawPath(path);
    }
    // The focus ring uses the full rect with the same 16 radius, so it follows the pill's outline.
    if (showsFocusRing(*this)) paintFocusRing(p, QRectF(rect()), 16, brandIndigoColor());
}

void OnboardingLanguageTag::keyPressEvent(QKeyEvent* event) {
    // The primary chip has nothing to do on a key, and keys that are not activation keys go to the
    // base class, so focus moves still work.
    if (m_isPrimary || !isActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto tap = m_onTap) tap();  // a copy: the tap may rebuild the chips, this one included
}

void OnboardingLanguageTag::mouseReleaseEvent(QMouseEvent* event) {
    // Checking the release point means a press that is dragged off the chip ends without a tap;
    // the base handler still runs afterwards.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vandrel
