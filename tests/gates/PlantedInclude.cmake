# The include-direction gate must refuse an upward include and a folder with no
# floor, and accept includes of the same or a lower floor.
# -DGATE=<check-includes> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/app/util/Fine.h "#include \"platform/AppFolders.h\"\n#include <QString>\n")
file(WRITE ${WORK}/app/startup/Fine.cpp "#include \"config/AppConfig.h\"\n#include \"screens/main/MainState.h\"\n#include \"qml/Any.h\"\n")
file(WRITE ${WORK}/app/screens/shop/Fine.h "#include \"support/CustomerService.h\"\n#include \"desktop/TrayService.h\"\n")
file(WRITE ${WORK}/app/support/Fine.h "#include \"desktop/WindowService.h\"\n#include \"shell/Navigator.h\"\n")
# A service that includes a page, and the shell that includes the composition root.
file(WRITE ${WORK}/app/support/PlantedPage.cpp "#include \"screens/support/chat/ChatPageState.h\"\n")
file(WRITE ${WORK}/app/shell/PlantedRoot.cpp "#include \"startup/AppEntry.h\"\n")
file(WRITE ${WORK}/app/config/Planted.cpp "#include \"util/Json.h\"\n  #  include \"shell/Navigator.h\"\n")
file(WRITE ${WORK}/app/newfolder/Orphan.h "#include \"util/Json.h\"\n")

execute_process(COMMAND bash ${GATE} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
    message(FATAL_ERROR "the gate passed a tree with an upward include")
endif()
foreach(expected IN ITEMS "config/Planted.cpp: includes \"shell/Navigator.h\""
        "support/PlantedPage.cpp: includes \"screens/support/chat/ChatPageState.h\""
        "shell/PlantedRoot.cpp: includes \"startup/AppEntry.h\""
        "newfolder/Orphan.h: folder 'newfolder' has no floor")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the gate did not report: ${expected}")
    endif()
endforeach()
if(out MATCHES "Fine")
    message(FATAL_ERROR "the gate refused an include of the same or a lower floor")
endif()

file(REMOVE ${WORK}/app/config/Planted.cpp ${WORK}/app/support/PlantedPage.cpp ${WORK}/app/shell/PlantedRoot.cpp
    ${WORK}/app/newfolder/Orphan.h)
execute_process(COMMAND bash ${GATE} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the gate refused a clean tree:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
