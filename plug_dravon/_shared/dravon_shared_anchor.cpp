// Keeps the shared library non-empty while its facilities are added.
int dravonSharedAnchor = 0;
