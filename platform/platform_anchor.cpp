// Keeps the platform library non-empty while its facilities are added.
int platformAnchor = 0;
