target_link_libraries(onboardscaletest PRIVATE MovariOnboard Qt6::Qml)
