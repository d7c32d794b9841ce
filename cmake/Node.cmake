# The Node.js of the web build and of the tests that run npm: the one tools/setup.sh installed into the checkout
# (.tools/node) when the machine's was older than 20.19, else the machine's. npm and the packages' commands find
# node through PATH, so every such call gets that folder first in PATH (a folder that is not there changes nothing).
set(KESTROVA_NODE_BIN "${CMAKE_SOURCE_DIR}/.tools/node/node_modules/.bin")
set(KESTROVA_NODE_PATH "PATH=path_list_prepend:${KESTROVA_NODE_BIN}")
