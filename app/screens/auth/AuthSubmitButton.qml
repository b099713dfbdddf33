import QtQuick
import Tesmer.App

// The sign-in pages' full-width submit button: the shared main action, whose
// spinner replaces the label while loading and which then ignores taps.
//
//     AuthSubmitButton { label: Texts.t("login"); isLoading: state.isLoading; onPressed: state.handleLogin() }
PrimaryButton {
    Accessible.role: Accessible.Button
    Accessible.name: label
}
