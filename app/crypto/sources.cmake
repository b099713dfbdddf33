list(APPEND APP_SOURCES
    crypto/KeyMaterial.h crypto/KeyMaterial.cpp
    crypto/CryptoPrimitives.h crypto/CryptoPrimitives.cpp
    crypto/AesUtil.h crypto/AesUtil.cpp
    crypto/VorlaCrypto.h crypto/VorlaCrypto.cpp
    crypto/VorlaHandoff.h crypto/VorlaHandoff.cpp
)
