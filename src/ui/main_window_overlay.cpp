// The main window's overlay: block translation shown over the target window itself.
#include "session/translation_session.h"
#include "settings/app_settings.h"
#include "ui/main_window.h"
#include "ui/overlay_form.h"
#include "ui/select_window_form.h"
#include "ui_main_window.h"

void TfrmMain::actOverlayExecute() {
    if (m_overlayOn) {
        HideOverlay();
        return;
    }
    if (m_chooser->WindowHandle() == 0 || !IsIdle() ||
        !m_session->CheckEndpoints(TOcrType::Block)) {
        SetUIState();
        return;
    }
    m_overlayOn = true;
    SetUIState();
    CaptureWindow([this](bool captured) {
        // Turned off meanwhile, or nothing to translate: the capture view has said why.
        if (!m_overlayOn)
            return;
        if (!captured) {
            if (!m_overlay)
                HideOverlay();
            return;
        }
        m_session->TranslateBlock(true);
    });
}

void TfrmMain::HideOverlay() {
    m_overlayOn = false;
    m_overlay.reset();
    SetUIState();
}

void TfrmMain::ShowOverlay(WId target, const QList<TBoundingBox> &blocks) {
    if (!m_overlayOn || target == 0)
        return;
    if (!m_overlay) {
        m_overlay = std::make_unique<TfrmOverlay>(m_platform);
        // Queued: the overlay is deleted here, not inside its own report.
        connect(m_overlay.get(), &TfrmOverlay::targetClosed, this, &TfrmMain::HideOverlay,
                Qt::QueuedConnection);
    }
    m_overlay->ShowBlocks(target, m_session->Capture().size(), blocks, TAppSettings::ImageSize(),
                          TAppSettings::ImagePositionType());
}

void TfrmMain::overlayJobEnded(const TJobOrigin &origin) {
    // The overlay's own job brought nothing to show: the command is over.
    if (origin.quiet && m_overlayOn && !m_overlay)
        HideOverlay();
}
