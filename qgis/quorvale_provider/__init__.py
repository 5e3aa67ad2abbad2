"""Quorvale's Processing provider for QGIS."""


def classFactory(iface):
    from .plugin import QuorvalePlugin
    return QuorvalePlugin(iface)
