# Writes the static page OUT from the served page PAGE: the same page, which loads the
# transport that folds in a worker before its own script runs.
file(READ ${PAGE} page)
string(FIND "${page}" "</head>" end)
if(end LESS 0)
  message(FATAL_ERROR "${PAGE} has no </head>")
endif()
string(REPLACE "</head>" "<script src=\"transport.js\"></script>\n</head>" page "${page}")
file(WRITE ${OUT} "${page}")
