target_link_libraries(onboardbackendtest PRIVATE MovariOnboard Qt6::Qml)
