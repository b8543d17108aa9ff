#pragma once

// What the link says about the desk: no usable address, nothing outstanding and nothing heard, a send waiting
// for its first answer, a send unanswered for 3 s or more, or the desk heard since the last send.
enum class LinkStatus { notConfigured, idle, waiting, unconfirmed, confirmed };
