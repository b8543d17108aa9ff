#pragma once

class AppControllers;
class QApplication;
class QWidget;
class RootView;

// The application control: the program's title, its look and its one language, and its home, the root view,
// which it hands the long-lived controllers.
class BandwingApp final {
public:
    explicit BandwingApp(AppControllers &controllers) : m_controllers(controllers) {}

    // The title "Bandwing", the dark look and English (United States), for the whole application.
    static void applyTo(QApplication &application);

    [[nodiscard]] RootView *makeHome(QWidget *parent = nullptr) const;

private:
    AppControllers &m_controllers;
};
