// Anchors the shared precompiled Qt headers.
