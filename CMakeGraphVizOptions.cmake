set(GRAPHVIZ_IGNORE_TARGETS ".*_link_check")
