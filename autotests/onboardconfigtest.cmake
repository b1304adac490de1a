target_link_libraries(onboardconfigtest PRIVATE MovariOnboard Qt6::Qml)
