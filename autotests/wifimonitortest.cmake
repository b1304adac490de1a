target_link_libraries(wifimonitortest PRIVATE MovariOnboard)
if(TARGET Qt6::DBus)
    target_link_libraries(wifimonitortest PRIVATE Qt6::DBus)
endif()
