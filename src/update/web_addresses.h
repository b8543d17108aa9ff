#pragma once

#include <QUrl>

// The maker's web pages the program opens in the browser, all over HTTPS on the host of the new-version feed
// (updateHost()).

// The product page, which the about box's website link opens.
[[nodiscard]] const QUrl &websiteAddress();

// Help for a desk that does not answer, which the Console screen offers while the desk is silent.
[[nodiscard]] const QUrl &noAnswerHelpAddress();
