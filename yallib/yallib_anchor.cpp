// Keeps the base library non-empty while its facilities are added.
int yallibAnchor = 0;
