// Keeps the plugin library non-empty while its facilities are added.
int vekPluginAnchor = 0;
